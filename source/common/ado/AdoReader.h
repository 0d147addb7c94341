#pragma once
// IAdoReader: what a connection needs of a recordset that may still be reading its rows from it.
// Before a statement that may change data or end a transaction, the connection has its readers keep
// their rows; when it closes, it has them stop.
class IAdoReader {
public:
    // Reads and keeps every row still to come and lets go of the statement. A reader whose rows
    // cannot be read ends closed. Never throws.
    virtual void KeepRows() noexcept = 0;
    // The connection is closing: the statement ends where it is, nothing more is read.
    virtual void StopReading() noexcept = 0;

protected:
    ~IAdoReader() = default;
};
