// Leak-checker suppressions for sanitizer builds of the renderer modules.
//
// fontconfig keeps its configuration and font patterns for the life of the
// process, in a form the leak checker cannot follow, and never frees them
// unless FcFini runs - which nothing may call while poppler or pango still
// hold fonts. Those blocks are the fonts every render shares, not leaks of
// ours, so only frames inside fontconfig are suppressed. GTK's dialogs keep
// a few one-time blocks of glib's (caches made on first use) whose stacks
// end inside glib, built without frame pointers: those go too.
#if defined(__SANITIZE_ADDRESS__)
#define QD_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QD_LEAK_CHECKED 1
#endif
#endif

#ifdef QD_LEAK_CHECKED
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libglib-2.0.so\n";
}
#endif
