// tessel_rc <table> <manifest>: compiles the resources listed in the manifest (lines in threes: name, type,
// file) into the resource table that the build places in the program's or library's "tessel_rsrc" section.
//
// Names and types are numbers or text (stored in upper case). Type VERSION (16) compiles the version text of
// the file, type STRINGTABLE (6) its "id text" lines; every other type takes the file's bytes as they are.
#include "../src/ResourceFormat.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace tessel::um::rsrc;

namespace
{

std::u16string Upper(const std::string& text)
{
    std::u16string out;
    for (char c : text)
        out.push_back(static_cast<char16_t>(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

ResourceId ParseId(const std::string& text)
{
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    if (!text.empty() && *end == '\0' && number > 0 && number <= 0xFFFF)
        return ResourceId{static_cast<uint32_t>(number), {}};
    return ResourceId{0, Upper(text)};
}

ResourceId ParseType(const std::string& text)
{
    if (text == "RCDATA")
        return ResourceId{10, {}};
    if (text == "VERSION")
        return ResourceId{16, {}};
    if (text == "STRINGTABLE")
        return ResourceId{6, {}};
    return ParseId(text);
}

int Error(const std::string& message)
{
    std::fprintf(stderr, "tessel_rc: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Error("usage: tessel_rc <table> <manifest>");
    std::ifstream manifest(argv[2]);
    if (!manifest)
        return Error(std::string("cannot read ") + argv[2]);
    std::vector<Resource> resources;
    std::string name, type, file;
    while (std::getline(manifest, name) && std::getline(manifest, type) && std::getline(manifest, file))
    {
        std::ifstream input(file, std::ios::binary);
        if (!input)
            return Error("cannot read " + file);
        std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        std::string error;
        const ResourceId typeId = ParseType(type);
        if (typeId == ResourceId{6, {}})
        {
            auto blocks = CompileStringTable(bytes, error);
            if (!blocks)
                return Error(file + ": " + error);
            resources.insert(resources.end(), blocks->begin(), blocks->end());
            continue;
        }
        Resource resource{typeId, ParseId(name), 0, {}};
        if (typeId == ResourceId{16, {}})
        {
            auto version = CompileVersionText(bytes, error);
            if (!version)
                return Error(file + ": " + error);
            resource.data = SerializeVersion<char16_t>(*version);
        }
        else
        {
            resource.data.assign(bytes.begin(), bytes.end());
        }
        resources.push_back(std::move(resource));
    }
    const std::vector<uint8_t> table = BuildTable(resources);
    std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    return output ? 0 : Error(std::string("cannot write ") + argv[1]);
}
