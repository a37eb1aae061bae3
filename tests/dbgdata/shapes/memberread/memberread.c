/* A local whose address reaches only a call through a structure member. */
struct stream {
    int (*read)(struct stream *self, unsigned char *to, int n);
    int left;
};

static int take_octet(struct stream *self, unsigned char *to, int n)
{
    if (self->left < n)
        return 0;
    self->left -= n;
    *to = 0x5a;
    return n;
}

static int next_octet(struct stream *io)
{
    unsigned char octet;
    if (io->read(io, &octet, 1) != 1)
        return -1;
    return octet;
}

static struct stream port = {take_octet, 2};

int main(void)
{
    return next_octet(&port);
}
