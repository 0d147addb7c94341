#pragma once
// ISO 3166-1 alpha-2 -> numeric country codes of the edition the PX300 firmware uses (generated).
#include <cstddef>

struct CountryEntry {
    char szCode[3];
    int nNumber;
};

extern const CountryEntry kIsoCountryTable[];  // sorted by code
extern const std::size_t kIsoCountryTableSize; // 246
