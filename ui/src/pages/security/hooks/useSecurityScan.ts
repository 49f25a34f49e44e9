import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import type { SecurityFixResult, SecurityIssue } from '../../../types/security';
import { initialSelection, isSelectable } from '../findings';

export interface SecurityScanState {
  scanning: boolean;
  /** False until the first scan has ended. */
  scanned: boolean;
  issues: SecurityIssue[];
  /** The failure of the last scan, or null. */
  scanError: string | null;
  selected: ReadonlySet<string>;
  fixing: boolean;
  fixResult: SecurityFixResult | null;
  manualText: string;
  scan: () => Promise<void>;
  toggle: (issue: SecurityIssue) => void;
  fix: () => Promise<void>;
}

/** The page's scan, selection and fix. It scans once when the page opens. */
export function useSecurityScan(): SecurityScanState {
  const [scanning, setScanning] = useState(false);
  const [scanned, setScanned] = useState(false);
  const [issues, setIssues] = useState<SecurityIssue[]>([]);
  const [scanError, setScanError] = useState<string | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [fixing, setFixing] = useState(false);
  const [fixResult, setFixResult] = useState<SecurityFixResult | null>(null);
  const [manualText, setManualText] = useState('');
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const scan = useCallback(async () => {
    setScanning(true);
    setScanned(false);
    setIssues([]);
    setScanError(null);
    setSelected(new Set());
    setFixResult(null);
    setManualText('');
    try {
      const found = await BackendApi.runSecurityScan();
      if (!mounted.current) return;
      const list = Array.isArray(found) ? found : [];
      setIssues(list);
      setSelected(initialSelection(list));
    } catch (error) {
      console.error('安全扫描失败:', error);
      if (!mounted.current) return;
      setScanError(errorText(error));
    } finally {
      if (mounted.current) {
        setScanned(true);
        setScanning(false);
      }
    }
  }, []);

  useEffect(() => {
    void scan();
  }, [scan]);

  const toggle = useCallback((issue: SecurityIssue) => {
    if (!isSelectable(issue)) return;
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(issue.id)) next.delete(issue.id);
      else next.add(issue.id);
      return next;
    });
  }, []);

  const fix = useCallback(async () => {
    const ids = [...selected];
    if (ids.length === 0) return;
    setFixing(true);
    setFixResult(null);
    try {
      const result = await BackendApi.fixSecurityIssues(ids);
      if (!mounted.current) return;
      const fixedIds = new Set(result.fixed_ids ?? []);
      setFixResult(result);
      setIssues((current) => current.map((issue) => (fixedIds.has(issue.id) ? { ...issue, fixed: true } : issue)));
      setSelected((current) => new Set([...current].filter((id) => !fixedIds.has(id))));
      if (result.manual_instructions) setManualText(result.manual_instructions);
    } catch (error) {
      if (!mounted.current) return;
      setFixResult({
        success: false,
        message: `修复过程中发生错误: ${errorText(error)}`,
        fixed_ids: [],
        failed_ids: ids,
      });
    } finally {
      if (mounted.current) setFixing(false);
    }
  }, [selected]);

  return { scanning, scanned, issues, scanError, selected, fixing, fixResult, manualText, scan, toggle, fix };
}
