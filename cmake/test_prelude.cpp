// Compiles the test prelude once, so that every test executable can reuse its precompiled header.
