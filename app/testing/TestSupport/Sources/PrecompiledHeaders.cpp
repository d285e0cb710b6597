// Compiles the precompiled test headers; nothing else.
