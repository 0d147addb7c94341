#pragma once
// What the programs say about a database file whose tables cannot be read: one message that names
// the file, why, and (for a damaged file) its backups. The main program's data manager asks it where
// it opens the main database for the tables; the item editor can ask it where it opens its own.
#include <ctime>
#include <string>
#include <vector>

// The name of a backup of the database file `fileName` made at the local time `when`: the name up to
// its first dot, "_MMDDhhmmss", then the rest ("MAINDATA.MDB" -> "MAINDATA_1018143005.MDB").
std::string DatabaseBackupName(const std::string& fileName, const std::tm& when);

// The backups beside a database: the files named "<name up to its first dot>_MMDDhhmmss<rest>" (the
// backup names of the start-up schema check and of the item editor), matched without regard to
// case, sorted by name.
std::vector<std::string> DatabaseBackupsOf(const std::string& dbPath);

// "" when the tables of the database file can be read; else one message naming the file and why:
// damaged (with the first lines of the integrity check and its backups) or without any table. A
// file that is not a database at all, one another program holds locked, or one that cannot be opened
// gives "" too: opening or reading it fails and says so.
std::string UnreadableDatabaseMessage(const std::string& dbPath);
