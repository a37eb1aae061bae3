#define Q '\'
int a[Q];
