/* A member that points to its structure's own forward typedef (also one
   named as its tag), and a structure and an alias that hold such a type. */
typedef struct link_s link_t;
struct link_s { link_t *next; int v; };
link_t g_link = {0, 7};

typedef struct node node;
struct node {
    node *next;
    short id;
};

typedef struct {
    link_t head;
    int depth;
} chain_t;
typedef link_t link_alias_t;

struct ring_s { struct ring_s *next; link_t first; };

chain_t g_chain;
link_alias_t g_alias;

int main(void)
{
    link_t local = {&g_link, 3};
    node n = {0, 5};
    struct ring_s r;
    r.next = &r;
    r.first = local;
    g_chain.head = r.first;
    g_alias.v = n.id;
    return g_chain.head.v + g_alias.v;
}
