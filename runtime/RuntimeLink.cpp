// Keeps the runtime library non-empty until its first system lands.
