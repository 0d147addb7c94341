#pragma once
// A fault point for raw SQLite work: while an object lives, every connection opened without a named
// VFS goes through a shim over the default VFS that can fail the Nth write (or sync) of any file
// with an I/O error. Loops run an operation with N = 1, 2, ... until a run passes without a fault.
class SqliteFaultVfs {
public:
    SqliteFaultVfs();  // registers the shim as the default VFS
    ~SqliteFaultVfs(); // restores the previous default
    SqliteFaultVfs(const SqliteFaultVfs&) = delete;
    SqliteFaultVfs& operator=(const SqliteFaultVfs&) = delete;

    // Fails the Nth write or sync from now on (0: none) and clears the fired flag.
    void FailNth(int n);
    // True when the armed fault fired.
    bool Fired() const;
};
