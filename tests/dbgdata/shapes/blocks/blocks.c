/* Two blocks of one function declaring the same name: halted in the second
 * block before its own declaration, the name is that block's or absent. */
static int pick(int k)
{
    int result = 0;
    switch (k) {
    case 1: {
        int value = 7;
        result = value;
        break;
    }
    case 2: {
        int sign = -1;
        int value = k * 3;
        result = sign * value;
        break;
    }
    default:
        break;
    }
    return result;
}

int main(void)
{
    return pick(2);
}
