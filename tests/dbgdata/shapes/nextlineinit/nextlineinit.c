/* A declaration whose initialiser starts on the line after its "=". */
static int measure(int channel, int samples)
{
    return channel * samples;
}

int main(void)
{
    const int got =
        measure(3, 4);
    int total =
        got + 1;
    return got + total;
}
