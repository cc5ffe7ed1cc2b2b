// A module that the tests load and unload at run time.
extern "C" __attribute__((visibility("default"))) int veltra_loadable_module_function() {
    return 42;
}
