/* Locals of inner blocks: a bare block, a case block, an if body and a for
 * statement's own variable exist only while their block runs. */
static volatile int sink;

static int blocks(int k)
{
    int total = k;
    sink = total;
    {
        int inner = k * 2;
        short arr[3] = {1, 2, 3};
        total += inner + arr[1];
    }
    sink = total;
    switch (k) {
    case 1: {
        int chosen = 10;
        total += chosen;
        break;
    }
    case 3: {
        int chosen = 30;
        char mark = 'c';
        total += chosen + mark;
        break;
    }
    default:
        break;
    }
    sink = total;
    if (total > 2) {
        int over = total - 2;
        total = over;
    }
    sink = total;
    for (int i = 0; i < 3; i++)
        total += i;
    sink = total;
    return total;
}

int main(void)
{
    return blocks(3);
}
