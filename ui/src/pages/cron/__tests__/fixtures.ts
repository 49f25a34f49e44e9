// Answers of the real OpenClaw 2026.5.7 recorded against a loopback gateway (see the JSON's `_source`).
import type { CronJob } from '../../../types/cron';
import recorded from './peer-cron-2026.5.7.json';

export const PEER = recorded;

const byName = (list: { jobs: unknown[] }, name: string): CronJob => {
  const job = (list.jobs as CronJob[]).find((j) => j.name === name);
  if (!job) throw new Error(`no recorded job ${name}`);
  return structuredClone(job);
};

/** A recorded job: while 每日摘要 ran, or after its run (`after`). */
export const peerJob = (name: string, after = false): CronJob =>
  byName(after ? PEER.listAfterRun : PEER.listWhileRunning, name);

export const local = (ms: number) => new Date(ms).toLocaleString('zh-CN', { hour12: false });
