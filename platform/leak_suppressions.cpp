// In sanitizer builds, linked into every program and the tests: memory that
// libraries keep until the process ends is no leak of this program — PAPPL's
// main loop and CUPS keep their options and strings, GLib and GdkPixbuf
// their types and the decoders they loaded, fontconfig its configuration.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpappl.so\nleak:libcups.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgdk_pixbuf-2.0.so\nleak:libfontconfig.so\n";
}
// Said quietly: the programs' standard error is part of what they do.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
