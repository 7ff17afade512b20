// Stands in for the web browser of a program under test: takes the address and ends.
int main() {
    return 0;
}
