/* A structure type defined as an array of one. */
typedef struct {
    int head;
    int tail;
} ring_t[1];

ring_t shared_ring;

static int used(ring_t r)
{
    return r->tail - r->head;
}

int main(void)
{
    ring_t local;
    local->head = 1;
    local->tail = 4;
    shared_ring->tail = 2;
    return used(local) + used(shared_ring);
}
