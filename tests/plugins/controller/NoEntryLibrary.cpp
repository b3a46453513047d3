// A shared library that loads but hands out no class object.
extern "C" __attribute__((visibility("default"))) int qxNoEntryLibraryValue()
{
    return 7;
}
