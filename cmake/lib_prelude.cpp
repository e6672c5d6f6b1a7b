// The object that carries the module libraries' precompiled header.
