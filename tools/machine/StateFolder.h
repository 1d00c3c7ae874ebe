// The folder that holds a tool's machine state: a fresh registry store, installed as the store every
// registry call of the process uses. A folder the user names is kept afterwards; the default temporary one is
// removed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tessel::registry
{
class RegistryStore;
}

namespace tessel::machine
{

class StateFolder
{
public:
    // Creates the folder when needed and replaces any registry store in it with an empty one. Throws
    // std::runtime_error when the folder or the store cannot be made.
    // A temporary folder is named after the tool ("tessel-demo-XXXXXX").
    StateFolder(const std::optional<std::filesystem::path>& requested, const std::string& tool);
    ~StateFolder();
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const std::filesystem::path& RegistryFile() const { return registryFile_; }
    bool Temporary() const { return temporary_; }

private:
    std::filesystem::path path_;
    std::filesystem::path registryFile_;
    bool temporary_ = false;
    std::shared_ptr<registry::RegistryStore> store_;
    std::shared_ptr<registry::RegistryStore> previous_;
};

} // namespace tessel::machine
