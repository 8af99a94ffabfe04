import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';
import { installCanvasMock } from './canvasMock.js';

installCanvasMock();

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  window.alert = vi.fn();
});

afterEach(() => {
  cleanup();
  delete window.drovanta;
  vi.useRealTimers();
  vi.restoreAllMocks();
});
