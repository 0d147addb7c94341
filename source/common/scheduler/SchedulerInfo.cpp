#include "SchedulerInfo.h"

CSchedulerInfo::CSchedulerInfo() = default;
CSchedulerInfo::~CSchedulerInfo() = default;
