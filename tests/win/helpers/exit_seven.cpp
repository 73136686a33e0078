// A program for the process tests: ends at once with exit code 7.
int main() { return 7; }
