export * from './client';
export * from './endpoints';
export * from './mapping';
export * from './settings';
export * from './storage';
export type * from './types';
export type * from './records';
