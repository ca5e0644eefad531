// Compiles the precompiled GoogleTest header that every test reuses
// (tests/CMakeLists.txt); it has no code of its own.
