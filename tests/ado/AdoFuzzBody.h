#pragma once
// One input through every text parser of the database classes: the Jet statement rewrite, the
// connection text, Find/Filter/Sort criteria and the saved-rowset reader. Must never crash.
#include <cstddef>
#include <cstdint>

void AdoFuzzOne(const std::uint8_t* data, std::size_t size);
