/*
 * Gives a test a registry store in a new folder of its own, installs it as the shared store, and
 * on destruction puts the previous one back and deletes the folder.
 */
#include <registry/TemporaryRegistry.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tessel::registry
{

TemporaryRegistry::TemporaryRegistry()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tessel-registry-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("cannot create a temporary registry folder");
    }
    directory_ = pattern;
    file_ = directory_ / "registry.sqlite3";
    store_ = std::make_shared<RegistryStore>(file_);
    previous_ = RegistryStore::ReplaceShared(store_);
}

TemporaryRegistry::~TemporaryRegistry()
{
    RegistryStore::ReplaceShared(std::move(previous_));
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void TemporaryRegistry::Reopen()
{
    // The shared reference and store_ are both released before the file is opened again, so the
    // new store reads what was written to disk.
    RegistryStore::ReplaceShared(nullptr);
    store_.reset();
    store_ = std::make_shared<RegistryStore>(file_);
    RegistryStore::ReplaceShared(store_);
}

} // namespace tessel::registry
