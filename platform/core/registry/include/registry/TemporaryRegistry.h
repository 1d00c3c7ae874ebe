// A fresh registry store in a temporary file, installed as the shared store for the lifetime of the
// object (tests: one per test). The previous shared store is restored and the files are removed on
// destruction.
#pragma once

#include <registry/RegistryStore.h>

#include <filesystem>
#include <memory>

namespace tessel::registry
{

class TemporaryRegistry
{
public:
    TemporaryRegistry();
    ~TemporaryRegistry();
    TemporaryRegistry(const TemporaryRegistry&) = delete;
    TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;

    RegistryStore& Store() { return *store_; }
    const std::filesystem::path& File() const { return file_; }
    // Closes the store and opens the same file again (persistence tests).
    void Reopen();

private:
    std::filesystem::path directory_;
    std::filesystem::path file_;
    std::shared_ptr<RegistryStore> store_;
    std::shared_ptr<RegistryStore> previous_;
};

} // namespace tessel::registry
