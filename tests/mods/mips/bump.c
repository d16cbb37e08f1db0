/* A mod's function, compiled for the console's CPU by the mods tests' clang kit. */
int bump(int a) { return a * 3 + 7; }
