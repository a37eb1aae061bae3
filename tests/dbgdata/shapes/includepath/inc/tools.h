/*
 * Doubles an int inline; being static, it can be included by several sources without a clash at
 * link time.
 */
#ifndef TOOLS_H
#define TOOLS_H
static inline int doubled(int v)
{
    int result = v * 2;
    return result;
}
#endif
