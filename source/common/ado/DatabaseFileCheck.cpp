#include "common/ado/DatabaseFileCheck.h"

#include "common/ado/ADODatabase.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string DatabaseBackupName(const std::string& fileName, const std::tm& when)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "_%m%d%H%M%S", &when);
    const std::size_t dot = fileName.find('.');
    if (dot == std::string::npos)
        return fileName + stamp;
    return fileName.substr(0, dot) + stamp + fileName.substr(dot);
}

std::vector<std::string> DatabaseBackupsOf(const std::string& dbPath)
{
    const fs::path p(dbPath);
    const std::string name = plat::ToLowerAscii(p.filename().string());
    const std::size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot) + "_";
    const std::string rest = dot == std::string::npos ? std::string() : name.substr(dot);
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string other = plat::ToLowerAscii(it->path().filename().string());
        // <stem>_MMDDhhmmss<rest>
        if (other.size() != stem.size() + 10 + rest.size() || other.compare(0, stem.size(), stem) != 0 ||
            other.compare(stem.size() + 10, std::string::npos, rest) != 0)
            continue;
        const std::string stamp = other.substr(stem.size(), 10);
        if (std::all_of(stamp.begin(), stamp.end(), [](unsigned char c) { return std::isdigit(c); }) &&
            it->is_regular_file(ec))
            found.push_back(it->path().string());
        ec.clear();
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string UnreadableDatabaseMessage(const std::string& dbPath)
{
    std::error_code ec;
    if (fs::is_directory(dbPath, ec) || !CADODatabase::DatabaseFileProblem(dbPath).empty())
        return {};
    std::string problem = CADODatabase::CheckDatabaseIntegrity(dbPath);
    // A file another program holds locked, or that cannot be opened, is not damaged: the reading
    // says what is wrong with it.
    if (problem.rfind("database is locked", 0) == 0 || problem == "the file cannot be opened")
        return {};
    if (problem.empty()) {
        if (CADODatabase::CountTables(dbPath) != 0)
            return {};
        return "The database " + dbPath +
               " holds no tables, so nothing was read from it.\nThe database check at the start of Norvale "
               "offers to bring it up to its schema.";
    }
    // The engine lists every damaged page; the first lines say enough.
    std::size_t cut = std::string::npos;
    for (std::size_t line = 0, from = 0; line < 3; ++line, from = cut + 1)
        if ((cut = problem.find('\n', from)) == std::string::npos)
            break;
    if (cut != std::string::npos || problem.size() > 300)
        problem = problem.substr(0, std::min<std::size_t>(cut, 300)) + " ...";
    std::string text = "The database " + dbPath + " is damaged, so nothing was read from it:\n" + problem +
                       "\n\nClose Norvale and put a sound copy in its place.";
    const std::vector<std::string> backups = DatabaseBackupsOf(dbPath);
    if (backups.empty()) {
        text += "\nNo backup of it is beside it.";
    } else {
        text += "\nIts backups:";
        for (const std::string& b : backups)
            text += "\n" + b;
    }
    return text;
}
