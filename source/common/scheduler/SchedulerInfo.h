#pragma once

// CSchedulerInfo: settings file, definition tables and their lookups.
class CSchedulerInfo
{
public:
    CSchedulerInfo();
    ~CSchedulerInfo();
};
