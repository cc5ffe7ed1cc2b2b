// A module that the tests copy to a folder of their choice and load from there.
extern "C" __attribute__((visibility("default"))) int veltra_copied_module_function() {
    return 7;
}
