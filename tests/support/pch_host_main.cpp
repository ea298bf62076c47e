// Only carries the precompiled header the test suites reuse.
int main()
{
    return 0;
}
