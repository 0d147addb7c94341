#pragma once
// One fuzz input driven through the interpreter: shared by the libFuzzer target and the corpus test.
//
// Input layout: [code index] [command] [link] [firmware] [record length] record bytes, then pieces,
// each [length] bytes. The code index picks one of the handled data codes; the request is built
// (after AddBuffer) and every piece is fed to Interpret, checking the result bounds.
#include <cstddef>
#include <cstdint>

// Returns 0; aborts when an invariant of the result fails.
int RunInterpretInput(const uint8_t* data, std::size_t size);
