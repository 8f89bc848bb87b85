// The translation unit that makes the test executables' precompiled header; it holds nothing
// of its own.
