#pragma once
// The database-schema library (DevuzaRU.so in the program folder, CMake target nv_schema).
//
// The main program checks its databases at start-up with these functions: open a database, read
// its schema, read a schema text file, compare, update, close; GetPathDocuments gives the documents
// root on which the settings, data and log paths are built. Link with nv_schema, or load the file
// at run time and look the names up (the PFN_ types below).
//
// C calling convention; nothing throws across these functions. At most one database is open in the
// library at a time, from OpenDatabase to CloseDatabase; the functions may be called from any one
// thread at a time (they are serialised by a lock).
#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define NV_SCHEMA_API __attribute__((visibility("default")))
#else
#define NV_SCHEMA_API
#endif

// Writes the current user's documents folder (no trailing separator) into `buffer` as a
// NUL-terminated text of at most capacity - 1 bytes (a longer path is cut, never split inside a
// UTF-8 character). Returns the length written, or 0 when the buffer is null or capacity < 1.
NV_SCHEMA_API int GetPathDocuments(char* buffer, int capacity);

// Opens an existing database file. `path` may be Windows-shaped ("C:\...", "\\srv\...", '\'
// separators) or a POSIX path; its components are found without regard to case; a relative path is
// taken below the program folder. `connectSuffix` is the connection suffix (";PWD=..."): the
// password is accepted and ignored. A missing file is never created. Closes a database that is still
// open first. Nonzero when the database is open.
NV_SCHEMA_API int OpenDatabase(const char* path, const char* connectSuffix);

// Reads the tables and columns of the open database. Nonzero on success.
NV_SCHEMA_API int LoadDbSchema(void);

// Reads a schema text file (format: see SchemaFile.h). Nonzero on success; on failure
// GetLastSchemaError gives "<file>:<line>: <reason>" or the reason the file could not be read.
NV_SCHEMA_API int LoadSchemaFile(const char* schemaPath);

// Compares the open database (as LoadDbSchema read it) with the loaded schema file.
// 0 when the database has every table and column of the file with a type of the same class;
// -1 when it differs (GetLastSchemaError lists the differences); -2 when either schema is not loaded.
NV_SCHEMA_API int CompareDbAndSchema(void);

// Brings the open database to the schema file `schemaPath` (or, when it is null or empty, to the one
// loaded last) by adding missing tables and columns, in one transaction. Nothing is dropped or
// retyped. `mode` 1 is the only mode: add what is missing. Results: 1 when the database now agrees
// with the schema; -1 when the update failed and nothing was changed (no database open, schema file
// unreadable, a statement refused); -2 when the missing tables and columns were added but columns of
// another type class remain (a database is never rebuilt to retype them). A negative result means
// the database still does not match its schema; GetLastSchemaError says why.
NV_SCHEMA_API int UpdateDatabase(const char* schemaPath, int mode);

// Closes the open database and forgets both loaded schemas. Returns 1 (also when nothing was open).
NV_SCHEMA_API int CloseDatabase(void);

// The message of the last call that failed or found differences, empty after one that succeeded.
// Same buffer rules as GetPathDocuments; returns the length written.
NV_SCHEMA_API int GetLastSchemaError(char* buffer, int capacity);

typedef int (*PFN_GetPathDocuments)(char*, int);
typedef int (*PFN_OpenDatabase)(const char*, const char*);
typedef int (*PFN_LoadDbSchema)(void);
typedef int (*PFN_LoadSchemaFile)(const char*);
typedef int (*PFN_CompareDbAndSchema)(void);
typedef int (*PFN_UpdateDatabase)(const char*, int);
typedef int (*PFN_CloseDatabase)(void);
typedef int (*PFN_GetLastSchemaError)(char*, int);

#ifdef __cplusplus
}
#endif
