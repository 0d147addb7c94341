// nv_makedb: creates a database file from a schema file and, optionally, a SQL data script.
//
//   nv_makedb --schema <schema file> [--data <sql file>] --out <database file>
//
// Used by the build to generate the template databases. The new file is written beside the output
// under a temporary name, checked against the schema and then renamed over the output, so an
// interrupted or failed run never leaves a half-made database behind. Exit code 0 on success,
// 1 on any error (the message names the file and line), 2 for wrong arguments.
#include "standins/schema/SchemaDatabase.h"
#include "standins/schema/SchemaFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

int Usage()
{
    std::cerr << "usage: nv_makedb --schema <schema file> [--data <sql file>] --out <database file>\n";
    return 2;
}

int Fail(const std::string& message, const fs::path& temp)
{
    std::error_code ec;
    fs::remove(temp, ec);
    std::cerr << "nv_makedb: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string schemaPath, dataPath, outPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--schema")
            schemaPath = argv[++i];
        else if (arg == "--data")
            dataPath = argv[++i];
        else if (arg == "--out")
            outPath = argv[++i];
        else
            return Usage();
    }
    if (schemaPath.empty() || outPath.empty())
        return Usage();

    const fs::path out(outPath);
    const fs::path temp = out.string() + ".tmp";
    std::error_code ec;
    fs::remove(temp, ec);

    CSchema schema;
    std::string error;
    if (!CSchemaFile::Load(schemaPath, schema, error))
        return Fail(error, temp);

    std::string script;
    if (!dataPath.empty()) {
        std::ifstream in(dataPath, std::ios::binary);
        if (!in || !fs::is_regular_file(dataPath, ec))
            return Fail(dataPath + ": cannot open the data script", temp);
        std::ostringstream buf;
        buf << in.rdbuf();
        script = buf.str();
    }

    if (out.has_parent_path())
        fs::create_directories(out.parent_path(), ec);
    {
        CSchemaDatabase db;
        if (!db.Create(temp.string(), error) || !db.AddMissing(schema, error))
            return Fail(error, temp);
        if (!script.empty() && !db.ExecuteScript(script, dataPath, error))
            return Fail(error, temp);
        CSchema made;
        if (!db.ReadSchema(made, error))
            return Fail(error, temp);
        const auto diffs = schema.CompareWith(made);
        if (!diffs.empty())
            return Fail(temp.string() + ": " + diffs.front().Describe(), temp);
    }
    fs::rename(temp, out, ec);
    if (ec)
        return Fail(out.string() + ": cannot replace the file: " + ec.message(), temp);
    return 0;
}
