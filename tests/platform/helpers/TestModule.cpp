// A module for the loader tests: two exports and a counter that lives as long as the module.
extern "C" {

__attribute__((visibility("default"))) int NvTestAdd(int a, int b)
{
    return a + b;
}

static int s_calls = 0;

__attribute__((visibility("default"))) int NvTestCount()
{
    return ++s_calls;
}
}
