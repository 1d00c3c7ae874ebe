// The folder that holds a tool's machine state: its registry store, installed as the store every registry
// call of the process uses, and the machine's folders beside it. A folder the user names is kept afterwards,
// so that the next tool given it runs on the same machine; the default temporary one is removed.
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
    enum class Store
    {
        Fresh, // the registry store and the machine folders in it are replaced with empty ones: a new machine
        Kept,  // the store in the folder is used as it is (an empty one when there is none)
    };

    // Creates the folder when needed and opens its registry store. Throws std::runtime_error when the folder
    // or the store cannot be made. A temporary folder is named after the tool ("tessel-demo-XXXXXX").
    StateFolder(const std::optional<std::filesystem::path>& requested, const std::string& tool,
                Store store = Store::Kept);
    ~StateFolder();
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    const std::filesystem::path& RegistryFile() const { return registryFile_; }
    bool Temporary() const { return temporary_; }
    // Whether the store was new (empty) when the folder was opened.
    bool FreshStore() const { return freshStore_; }

private:
    std::filesystem::path path_;
    std::filesystem::path registryFile_;
    bool temporary_ = false;
    bool freshStore_ = true;
    std::shared_ptr<registry::RegistryStore> store_;
    std::shared_ptr<registry::RegistryStore> previous_;
};

} // namespace tessel::machine
