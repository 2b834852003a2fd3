export * from './catalogue';
export * from './codes';
export * from './instance';
export * from './interpolate';
export * from './language';
export * from './react';
export * from './translator';
