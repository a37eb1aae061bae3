# 1 "main.c"
# 2147483647 "main.c"
int a;
int b;
