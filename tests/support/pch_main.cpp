// The owner of the tests' precompiled headers: built only for them.
int main() { return 0; }
