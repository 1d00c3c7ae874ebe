/*
 * Sets up a folder as the process's registry for as long as the object lives. The constructor
 * picks or creates the folder, clears it for a fresh start, then swaps its store in for the shared
 * one; the destructor swaps the earlier store back. Nested objects must therefore end in reverse
 * order of creation.
 */
#include "StateFolder.h"

#include <registry/RegistryStore.h>

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace tessel::machine
{

StateFolder::StateFolder(const std::optional<std::filesystem::path>& requested, const std::string& tool,
                         Store store)
{
    std::error_code error;
    if (requested)
    {
        path_ = std::filesystem::absolute(*requested, error);
        std::filesystem::create_directories(path_, error);
        if (error || !std::filesystem::is_directory(path_))
            throw std::runtime_error("cannot use " + requested->string() + " as the state folder");
    }
    else
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (tool + "-XXXXXX")).string();
        // mkdtemp replaces the X characters in place, so the pattern afterwards holds the real
        // folder name.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary state folder");
        path_ = pattern;
        temporary_ = true;
    }

    registryFile_ = path_ / "registry.sqlite3";
    if (store == Store::Fresh)
    {
        // What an earlier run left (the database and its write-ahead files, the machine's folders) goes
        // first.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(registryFile_.string() + suffix, error);
        // Just the registry files and this subfolder go; anything else in a folder the user named
        // stays.
        std::filesystem::remove_all(path_ / "Machine", error);
    }
    // Must be asked before the store is opened, because opening it can create the file.
    freshStore_ = !std::filesystem::exists(registryFile_, error);
    store_ = std::make_shared<registry::RegistryStore>(registryFile_);
    previous_ = registry::RegistryStore::ReplaceShared(store_);
    // Programs started from here use the same machine.
    setenv("TESSEL_REGISTRY", registryFile_.c_str(), 1);
}

StateFolder::~StateFolder()
{
    // The earlier store goes back first, then this object's reference is dropped, so the folder is
    // removed after both.
    registry::RegistryStore::ReplaceShared(std::move(previous_));
    store_.reset();
    if (temporary_)
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

} // namespace tessel::machine
