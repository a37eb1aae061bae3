/* A function-level i and later for statements declaring their own i: a
 * body of one statement, of an if with an else, of a block on its own line. */
static int table[6] = {1, 2, 3, 4, 5, 6};

static int sum_rows(int rows)
{
    int i;
    int total = 0;
    i = rows;
    while (i > 0)
        total += table[--i];
    for (int i = 0; i < rows; i++)
        total += table[i];
    for (int i = rows; i < 6; i++)
        if (table[i] > 4)
            total -= i;
        else
            total += i;
    i += total;
    for (int i = 1; i < rows; i++)
    {
        int twice = table[i] * 2;
        total += twice;
    }
    return total + i;
}

int main(void)
{
    return sum_rows(3);
}
