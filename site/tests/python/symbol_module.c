/* A module for the console's upload of symbol files: linked with -g and --build-id, as producers
   link theirs, so that it carries DWARF and a CodeView record. */
__declspec(dllexport) int symbol_module_answer(int x) { return x * 7; }
