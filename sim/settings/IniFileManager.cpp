// The stand-in for the maker's settings library ("IniFileManager.dll"), which lies outside the driver
// package. It keeps each opened ini file in memory as "key=value" lines and writes the whole file through on
// every change, so that what a program sets survives it without an explicit write. Keys name nodes with dots:
// "View.Width" lies under the node "View"; an array "List" keeps "List.Count" and the items "List.0",
// "List.1", ... Texts are UTF-8; a text getter answers -2 and the size it needs when the buffer is too small.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{

constexpr std::int32_t Ok = 0;
constexpr std::int32_t Failed = -1;
constexpr std::int32_t BufferTooSmall = -2;

struct IniFile
{
    // Stored with forward slashes; OpenIniFile compares it to recognise a file that is already
    // open.
    std::string path;
    // The sorted order matters: keys below one node lie next to each other, which the lower_bound
    // searches rely on. It is also the order of the lines in the written file.
    std::map<std::string, std::string> values;
};

// One mutex guards all files. Each exported function takes it before touching them and the helpers
// do not, because locking a std::mutex twice on one thread is not allowed.
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

// The open files by handle. A std::map keeps its elements in place, so a pointer from Find holds
// until that handle is erased.
std::map<std::int32_t, IniFile>& Files()
{
    static std::map<std::int32_t, IniFile> files;
    return files;
}

// "C:\a\b.ini" and "C:/a/b.ini" become the same text and so share a handle. Upper and lower case
// stay distinct.
std::string HostPath(const char* path)
{
    std::string host(path);
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

// A file that cannot be opened gives no lines, so a missing file starts out empty and is created
// by the first write.
void Read(IniFile& file)
{
    std::ifstream in(file.path);
    std::string line;
    while (std::getline(in, line))
    {
        // Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c". Lines without
        // a key or without '=' are not kept, and the next Write drops them from the file.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0)
        {
            // When a key occurs twice, the later line wins. Spaces around the key and the value
            // are kept.
            file.values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
}

bool Write(const IniFile& file)
{
    std::ofstream out(file.path, std::ios::trunc);
    for (const auto& [key, value] : file.values)
    {
        out << key << '=' << value << '\n';
    }
    // Flushing here brings a failed open or write into the result; left to the destructor, the
    // error would go unseen.
    return static_cast<bool>(out.flush());
}

IniFile* Find(std::int32_t handle)
{
    const auto it = Files().find(handle);
    return it != Files().end() ? &it->second : nullptr;
}

// Copies a text with its terminator, or tells the size it needs.
std::int32_t Answer(const std::string& text, char* buffer, std::int32_t size, std::int32_t* needed)
{
    // Counts the terminator: "abc" needs 4.
    const auto required = static_cast<std::int32_t>(text.size() + 1);
    // Stored on success too, so a caller may pass a null buffer just to learn the size.
    if (needed != nullptr)
    {
        *needed = required;
    }
    if (buffer == nullptr || size < required)
    {
        return BufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return Ok;
}

// The names directly below a node ("" is the top).
std::vector<std::string> ChildNames(const IniFile& file, const std::string& node)
{
    // The dot belongs to the prefix, so "ViewPort.X" is not taken for a child of "View".
    const std::string prefix = node.empty() ? std::string() : node + ".";
    // The set merges "View.Pos.X" and "View.Pos.Y" into one "Pos" and gives the names a fixed
    // order.
    std::set<std::string> names;
    for (const auto& [key, value] : file.values)
    {
        if (key.compare(0, prefix.size(), prefix) == 0 && key.size() > prefix.size())
        {
            // Takes the part up to the next dot: for "View.Pos.X" below "View" that is 3
            // characters from position 5, "Pos". Without a further dot find returns npos, and
            // substr stops at the end of the key.
            names.insert(key.substr(prefix.size(), key.find('.', prefix.size()) - prefix.size()));
        }
    }
    return {names.begin(), names.end()};
}

// A missing count is 0, and so is one that does not start with a number. A negative count in the
// file comes back as it is; the callers' range checks then refuse every index.
std::int32_t ArrayCount(const IniFile& file, const std::string& key)
{
    const auto it = file.values.find(key + ".Count");
    return it != file.values.end() ? std::atoi(it->second.c_str()) : 0;
}

// The indexes of the array's items the file holds, in order. The count is whatever the file says; loops over
// items go over these, so a count of two billion costs no more than the entries that exist.
std::vector<std::int32_t> StoredItems(const IniFile& file, const std::string& array)
{
    std::vector<std::int32_t> indexes;
    const std::string prefix = array + ".";
    // Starts at the first key with the prefix and stops at the first without it, so other entries
    // of the file are not visited.
    for (auto it = file.values.lower_bound(prefix); it != file.values.end() && it->first.starts_with(prefix);
         ++it)
    {
        const char* first = it->first.data() + prefix.size();
        const char* last = it->first.data() + it->first.size();
        std::int32_t index = 0;
        const auto [end, error] = std::from_chars(first, last, index);
        // The whole rest of the key must be a number: "List.Count" and "List.1.Name" are passed
        // over, and so is a number too large for 32 bits.
        if (error == std::errc() && end == last && first != last && index >= 0)
            indexes.push_back(index);
    }
    // The map orders keys as text, with "List.10" before "List.2". RemoveArrayItemAt needs them in
    // numeric order.
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

std::string ItemKey(const std::string& array, std::int32_t index)
{
    return array + "." + std::to_string(index);
}

} // namespace

extern "C"
{

    // A file is opened once per path; opening it again answers the same handle. The version and product texts
    // are kept by the real library for its own checks; the stand-in needs neither.
    std::int32_t OpenIniFile(const char* path, const char*, const char*, std::int32_t* handle)
    {
        if (path == nullptr || handle == nullptr || *path == '\0')
        {
            return Failed;
        }
        std::lock_guard guard(Lock());
        const std::string host = HostPath(path);
        for (const auto& [existing, file] : Files())
        {
            if (file.path == host)
            {
                *handle = existing;
                return Ok;
            }
        }
        // One above the highest open handle, starting at 1. With 1, 2 and 3 open, closing 2 makes
        // the next one 4, while closing 3 makes it 3 again.
        const std::int32_t next = Files().empty() ? 1 : Files().rbegin()->first + 1;
        IniFile& file = Files()[next];
        file.path = host;
        // The file is read only here; changes made to it on disk while it is open are not picked
        // up and are overwritten by the next write.
        Read(file);
        *handle = next;
        return Ok;
    }

    std::int32_t WriteIniFile(std::int32_t handle)
    {
        std::lock_guard guard(Lock());
        const IniFile* file = Find(handle);
        return file != nullptr && Write(*file) ? Ok : Failed;
    }

    // Openings are not counted: one close ends the handle for everyone who opened the same path.
    std::int32_t CloseIniFile(std::int32_t handle, std::int32_t write)
    {
        std::lock_guard guard(Lock());
        const IniFile* file = Find(handle);
        if (file == nullptr)
        {
            return Failed;
        }
        const bool written = write == 0 || Write(*file);
        // The entry goes even when the write failed, so the handle is unknown afterwards whatever
        // the answer.
        Files().erase(handle);
        return written ? Ok : Failed;
    }

    std::uint8_t DoesNodeExist(std::int32_t handle, const char* key)
    {
        std::lock_guard guard(Lock());
        const IniFile* file = Find(handle);
        if (file == nullptr || key == nullptr)
        {
            return 0;
        }
        const std::string node(key);
        if (file->values.count(node) != 0)
        {
            return 1;
        }
        // If anything lies below the node, this finds its first key. "Vie" also lands on
        // "View.Width", but the comparison with "Vie." then rejects it.
        const auto below = file->values.lower_bound(node + ".");
        return below != file->values.end() && below->first.compare(0, node.size() + 1, node + ".") == 0 ? 1
                                                                                                        : 0;
    }

    std::int32_t GetIniValueInt(std::int32_t handle, const char* key, std::int32_t defaultValue,
                                std::int32_t* value)
    {
        std::lock_guard guard(Lock());
        const IniFile* file = Find(handle);
        if (file == nullptr || key == nullptr || value == nullptr)
        {
            return Failed;
        }
        // The default serves only a missing key. A stored text without a leading number reads as
        // 0, and "12abc" as 12.
        const auto it = file->values.find(key);
        *value = it != file->values.end()
                     ? static_cast<std::int32_t>(std::strtol(it->second.c_str(), nullptr, 10))
                     : defaultValue;
        return Ok;
    }

    std::int32_t SetIniValueInt(std::int32_t handle, const char* key, std::int32_t value)
    {
        std::lock_guard guard(Lock());
        IniFile* file = Find(handle);
        if (file == nullptr || key == nullptr || *key == '\0')
        {
            return Failed;
        }
        // Memory changes before the file does, so after a failed write the getters still answer
        // the new value. The other setters work in the same order.
        file->values[key] = std::to_string(value);
        return Write(*file) ? Ok : Failed;
    }

    std::int32_t GetIniValueStr(std::int32_t handle, const char* key, const char* defaultText, char* buffer,
                                std::int32_t size, std::int32_t* needed)
    {
        std::lock_guard guard(Lock());
        const IniFile* file = Find(handle);
        if (file == nullptr || key == nullptr)
        {
            return Failed;
        }
        const auto it = file->values.find(key);
        // The default goes through the same size check as a stored text, and a null default counts
        // as "".
        return Answer(it != file->values.end() ? it->second
                                               : std::string(defaultText != nullptr ? defaultText : ""),
                      buffer, size, needed);
    }

    std::int32_t SetIniValueStr(std::int32_t handle, const char* key, const char* text)
    {
        std::lock_guard guard(Lock());
        IniFile* file = Find(handle);
        // A newline would split the value into two lines, and the next Read would not get it back
        // whole.
        if (file == nullptr || key == nullptr || *key == '\0' || text == nullptr ||
            std::strchr(text, '\n') != nullptr)
        {
            return Failed;
        }
        file->values[key] = text;
        return Write(*file) ? Ok : Failed;
    }

    // A node without children, or one that does not exist, answers Ok with a count of 0.
    std::int32_t GetKeyCount(std::int32_t handle, const char* name, std::int32_t* count)
    {
        std::lock_guard guard(Lock());
        const IniFile* file = Find(handle);
        if (file == nullptr || name == nullptr || count == nullptr)
        {
            return Failed;
        }
        *count = static_cast<std::int32_t>(ChildNames(*file, name).size());
        return Ok;
    }

    std::int32_t GetKeyNameAt(std::int32_t handle, const char* name, std::int32_t index, char* buffer,
                              std::int32_t size, std::int32_t* needed)
    {
        std::lock_guard guard(Lock());
        const IniFile* file = Find(handle);
        if (file == nullptr || name == nullptr)
        {
            return Failed;
        }
        // The names are gathered anew on each call, so an index holds only until keys are added or
        // removed. They are sorted as text: an array of two items lists "0", "1", "Count".
        const std::vector<std::string> names = ChildNames(*file, name);
        if (index < 0 || static_cast<std::size_t>(index) >= names.size())
        {
            return Failed;
        }
        return Answer(names[static_cast<std::size_t>(index)], buffer, size, needed);
    }

    std::int32_t GetArrayCount(std::int32_t handle, const char* key, std::int32_t* count)
    {
        std::lock_guard guard(Lock());
        const IniFile* file = Find(handle);
        if (file == nullptr || key == nullptr || count == nullptr)
        {
            return Failed;
        }
        *count = ArrayCount(*file, key);
        return Ok;
    }

    std::int32_t SetArrayCount(std::int32_t handle, const char* key, std::int32_t count)
    {
        std::lock_guard guard(Lock());
        IniFile* file = Find(handle);
        if (file == nullptr || key == nullptr || *key == '\0' || count < 0)
        {
            return Failed;
        }
        const std::string array(key);
        // Shrinking from 4 to 2 erases items 2 and 3, so they do not reappear when the array grows
        // again. The indexes are a separate list, which erasing does not disturb. Growing stores
        // no items.
        for (const std::int32_t index : StoredItems(*file, array))
        {
            if (index >= count)
                file->values.erase(ItemKey(array, index));
        }
        file->values[array + ".Count"] = std::to_string(count);
        return Write(*file) ? Ok : Failed;
    }

    std::int32_t GetArrayItemAt(std::int32_t handle, const char* key, std::int32_t index, char* buffer,
                                std::int32_t size, std::int32_t* needed)
    {
        std::lock_guard guard(Lock());
        const IniFile* file = Find(handle);
        if (file == nullptr || key == nullptr || index < 0 || index >= ArrayCount(*file, key))
        {
            return Failed;
        }
        const auto it = file->values.find(std::string(key) + "." + std::to_string(index));
        // An index below the count whose item the file does not hold reads as an empty text, not
        // as a failure.
        return Answer(it != file->values.end() ? it->second : std::string(), buffer, size, needed);
    }

    std::int32_t SetArrayItemAt(std::int32_t handle, const char* key, std::int32_t index, const char* text)
    {
        std::lock_guard guard(Lock());
        IniFile* file = Find(handle);
        // An item can only be set within the current count, so SetArrayCount has to enlarge the
        // array first.
        if (file == nullptr || key == nullptr || text == nullptr || index < 0 ||
            index >= ArrayCount(*file, key) || std::strchr(text, '\n') != nullptr)
        {
            return Failed;
        }
        file->values[std::string(key) + "." + std::to_string(index)] = text;
        return Write(*file) ? Ok : Failed;
    }

    // The items after the index move down by one.
    std::int32_t RemoveArrayItemAt(std::int32_t handle, const char* key, std::int32_t index)
    {
        std::lock_guard guard(Lock());
        IniFile* file = Find(handle);
        if (file == nullptr || key == nullptr)
        {
            return Failed;
        }
        const std::string array(key);
        const std::int32_t count = ArrayCount(*file, array);
        if (index < 0 || index >= count)
        {
            return Failed;
        }
        // Each stored item after the index moves down by one; an item the file does not hold stays absent.
        file->values.erase(ItemKey(array, index));
        // Lowest index first, so each item moves into a place already vacated. Removing 1 from
        // items 0 to 3 erases "List.1", then moves 2 to 1 and 3 to 2. In the reverse order 3 would
        // meet the old 2, and insert does not replace an existing key.
        for (const std::int32_t stored : StoredItems(*file, array))
        {
            // Items before the removed one keep their place, and entries at or beyond the count
            // are not part of the array.
            if (stored <= index || stored >= count)
                continue;
            // A key inside a map cannot be changed, so the entry is taken out, renamed and put
            // back without copying its text.
            auto item = file->values.extract(ItemKey(array, stored));
            item.key() = ItemKey(array, stored - 1);
            file->values.insert(std::move(item));
        }
        file->values[array + ".Count"] = std::to_string(count - 1);
        return Write(*file) ? Ok : Failed;
    }

} // extern "C"
