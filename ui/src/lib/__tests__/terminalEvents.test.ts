import { describe, expect, it } from 'vitest';

import { terminalChunks } from '../terminalEvents';

describe('terminalChunks', () => {
  const cases = [
    { name: 'data alone', payload: { session_id: 's', data: 'hi', chunks: null }, want: ['hi'] },
    { name: 'chunks in order', payload: { session_id: 's', data: null, chunks: ['a', 'b'] }, want: ['a', 'b'] },
    {
      name: 'only non-empty strings of chunks',
      payload: { session_id: 's', data: null, chunks: ['text', '', 42, null, 'end'] },
      want: ['text', 'end'],
    },
    { name: 'chunks win over data', payload: { session_id: 's', data: 'x', chunks: [] }, want: [] },
    { name: 'empty data', payload: { session_id: 's', data: '', chunks: null }, want: [] },
    { name: 'data not a string', payload: { session_id: 's', data: 5 }, want: [] },
    { name: 'no payload', payload: null, want: [] },
  ];
  it.each(cases)('$name', ({ payload, want }) => {
    expect(terminalChunks(payload as never)).toEqual(want);
  });
});
