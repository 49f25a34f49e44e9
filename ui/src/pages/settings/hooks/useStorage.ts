import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi, isInsideApp } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import type { StorageCleanupItem, StorageCleanupOverview, StorageMediaOverview } from '../../../types/storage';
import {
  clearAllConfirmText,
  clearableItems,
  clearedText,
  clearOneConfirmText,
  deletedText,
  deleteMediaConfirmText,
  keepListed,
  selectedSize,
} from '../storageView';

export interface StorageFeedback {
  kind: 'success' | 'error';
  text: string;
}

export const ALL_SAFE = 'all-safe';

export interface StorageState {
  overview: StorageCleanupOverview | null;
  loading: boolean;
  loadError: string | null;
  /** The item being cleared, ALL_SAFE, or null. */
  clearing: string | null;
  feedback: StorageFeedback | null;
  media: StorageMediaOverview | null;
  mediaOpen: boolean;
  mediaLoading: boolean;
  mediaError: string | null;
  deleting: boolean;
  selected: ReadonlySet<string>;
  reload: () => Promise<void>;
  clearOne: (item: StorageCleanupItem) => Promise<void>;
  clearAll: () => Promise<void>;
  openMedia: () => void;
  closeMedia: () => void;
  reloadMedia: () => Promise<void>;
  toggle: (id: string) => void;
  toggleAll: () => void;
  deleteSelected: () => Promise<void>;
}

/** The storage section's data: the overview, its clearings, and the media dialog. */
export function useStorage(): StorageState {
  const [overview, setOverview] = useState<StorageCleanupOverview | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [clearing, setClearing] = useState<string | null>(null);
  const [feedback, setFeedback] = useState<StorageFeedback | null>(null);
  const [media, setMedia] = useState<StorageMediaOverview | null>(null);
  const [mediaOpen, setMediaOpen] = useState(false);
  const [mediaLoading, setMediaLoading] = useState(false);
  const [mediaError, setMediaError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const clearingRef = useRef(false);

  const reload = useCallback(async () => {
    if (!isInsideApp()) return;
    setLoading(true);
    setLoadError(null);
    try {
      setOverview(await BackendApi.getStorageCleanupOverview());
    } catch (error) {
      console.error('读取存储信息失败:', error);
      setLoadError(errorText(error));
    } finally {
      setLoading(false);
    }
  }, []);

  const reloadMedia = useCallback(async () => {
    if (!isInsideApp()) return;
    setMediaLoading(true);
    setMediaError(null);
    try {
      const next = await BackendApi.getStorageMediaOverview();
      setMedia(next);
      setSelected((current) => keepListed(current, next.files));
    } catch (error) {
      console.error('读取媒体文件失败:', error);
      setMediaError(errorText(error));
    } finally {
      setMediaLoading(false);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const runClear = async (items: readonly StorageCleanupItem[], busyId: string, label: string) => {
    if (clearingRef.current) return;
    clearingRef.current = true;
    setFeedback(null);
    setClearing(busyId);
    try {
      const replies: string[] = [];
      for (const item of items) {
        replies.push(await BackendApi.clearStorageCleanupTarget(item.id));
      }
      await reload();
      setFeedback({ kind: 'success', text: clearedText(label, replies) });
    } catch (error) {
      console.error('清理失败:', error);
      setFeedback({ kind: 'error', text: `清理失败: ${errorText(error)}` });
    } finally {
      clearingRef.current = false;
      setClearing(null);
    }
  };

  const clearOne = async (item: StorageCleanupItem) => {
    if (clearingRef.current || !window.confirm(clearOneConfirmText(item))) return;
    await runClear([item], item.id, `已清理“${item.title}”`);
  };

  const clearAll = async () => {
    if (clearingRef.current || overview === null) return;
    const items = clearableItems(overview.items);
    if (items.length === 0) return;
    if (!window.confirm(clearAllConfirmText(items.length, overview.totalReclaimableBytes))) return;
    await runClear(items, ALL_SAFE, '已完成一键清理');
  };

  const openMedia = () => {
    setMediaOpen(true);
    void reloadMedia();
  };

  const files = media?.files ?? [];

  const toggle = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const toggleAll = () => {
    const all = files.length > 0 && files.every((file) => selected.has(file.id));
    setSelected(all ? new Set() : new Set(files.map((file) => file.id)));
  };

  const deleteSelected = async () => {
    const ids = files.filter((file) => selected.has(file.id)).map((file) => file.id);
    if (deleting || ids.length === 0) return;
    if (!window.confirm(deleteMediaConfirmText(ids.length, selectedSize(files, selected)))) return;
    setDeleting(true);
    setFeedback(null);
    try {
      const reply = await BackendApi.deleteStorageMediaFiles(ids);
      await Promise.all([reload(), reloadMedia()]);
      setFeedback({ kind: 'success', text: deletedText(reply) });
    } catch (error) {
      console.error('删除媒体文件失败:', error);
      setMediaError(`删除失败: ${errorText(error)}`);
    } finally {
      setDeleting(false);
    }
  };

  return {
    overview,
    loading,
    loadError,
    clearing,
    feedback,
    media,
    mediaOpen,
    mediaLoading,
    mediaError,
    deleting,
    selected,
    reload,
    clearOne,
    clearAll,
    openMedia,
    closeMedia: () => setMediaOpen(false),
    reloadMedia,
    toggle,
    toggleAll,
    deleteSelected,
  };
}
