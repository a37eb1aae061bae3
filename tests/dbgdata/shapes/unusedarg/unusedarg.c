/* Parameters and locals marked unused through a macro, as portable
   libraries do to keep their warnings quiet. */
#define UNUSED_ARG(x) x __attribute__((unused))

static int result;

int pick(int UNUSED_ARG(spare), int used)
{
    int UNUSED_ARG(tmp) = used;
    int doubled = used * 2;
    return doubled + 1;
}

static void
on_event(void *UNUSED_ARG(context),
         unsigned short UNUSED_ARG(kind))
{
    unsigned char UNUSED_ARG(scratch) = 6;
    result++;
}

int main(void)
{
    on_event(0, 4);
    result += pick(1, 2);
    return result;
}
