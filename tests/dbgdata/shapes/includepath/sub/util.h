/*
 * Declares scaled without exposing the inline helper it is built on.
 */
#ifndef UTIL_H
#define UTIL_H
int scaled(int v);
#endif
